{ qkrn.pas: the Pascal declarations of the exports and records of qkRN.dll. }
