[Fahrzeug]
Name=Gelenkbus GX 18
Länge=18,10
Breite=2,55
Türen=4
Farbe=Verkehrsrot
