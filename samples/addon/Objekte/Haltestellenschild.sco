[Objekt]
Name=Haltestellenschild
Höhe=2,80
Beleuchtet=ja
