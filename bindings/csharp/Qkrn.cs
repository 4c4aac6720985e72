// Qkrn.cs: the C# declarations of qkRN.dll's exports and records.
