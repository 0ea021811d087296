/* Loaded by the library loader's tests. */
int ky_test_module_answer(void) { return 42; }
