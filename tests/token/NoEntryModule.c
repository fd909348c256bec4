/* A library named like the vendor module but without its entry point. */
__declspec(dllexport) int NotTheEntryPoint(void) { return 0; }
