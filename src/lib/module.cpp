// STUB: replaced by the module work.
#include <Python.h>

static PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "tablesim", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
PyMODINIT_FUNC PyInit_tablesim(void) { return PyModule_Create2(&kModule, 1013); }
