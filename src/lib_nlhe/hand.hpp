#pragma once

#include <Python.h>

namespace tablesim::py::nlhe {

// tablesim_nlhe.Hand and tablesim_nlhe.Legal, created on the first call and kept for the life
// of the process. Throw ErrorAlreadySet when a class cannot be created.
PyTypeObject* hand_class();
PyTypeObject* legal_class();

}  // namespace tablesim::py::nlhe
