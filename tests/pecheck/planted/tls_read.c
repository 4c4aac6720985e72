/* Reads the implicit TLS index, as the code of a thread variable does. */
extern unsigned long _tls_index;

__declspec(dllexport) unsigned long Slot(void) { return _tls_index; }
