import tablesim


def test_imports():
    assert tablesim.__name__ == "tablesim"
