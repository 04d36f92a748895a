// A tiny library for the library-installation tests.
int tiny_answer(void)
{
    return 42;
}
