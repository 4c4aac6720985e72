/* Imports a function that neither the headers nor the corrections date
   (from nowhere.dll, through an import library made from nowhere.def). */
__declspec(dllimport) int __stdcall Mystery(void);

__declspec(dllexport) int Ask(void) { return Mystery(); }
