/* A section that is both writable and executable. */
__asm__(".section .wx,\"wx\"\n"
        "  .long 0x90909090\n"
        "  .text\n");

__declspec(dllexport) int Nothing(void) { return 0; }
