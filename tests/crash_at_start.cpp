// Linked into a program, makes it crash before main: what a start-up that cannot apply its
// relocations does.
__attribute__((constructor)) static void crashAtStart() { __builtin_trap(); }
