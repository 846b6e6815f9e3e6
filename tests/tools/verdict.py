"""The end of a tools test that gathers its failures instead of stopping at
the first: each on a line of its own, then the verdict."""


def verdict(failures):
    """Prints the failures and PASS or FAIL; the test's exit status."""
    for f in failures:
        print("FAIL:", f)
    print("PASS" if not failures else "FAIL")
    return 1 if failures else 0
