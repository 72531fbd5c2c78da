[Objekt]
Name=Haltestellenschild Brunox
Höhe=2,80
Beleuchtet=ja
