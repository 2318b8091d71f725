/* elf64_library.c - built with the build machine's own compiler, for its native (64-bit)
 * architecture: a real shared library that a 32-bit host cannot load. */
int getModuleProperties(int index, void *properties) {
    (void)properties;
    return index == 0;
}
