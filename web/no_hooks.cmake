# Writes FILE (the release's hooks.js): the page without the tests' hooks.
file(WRITE ${FILE} "// The release's page: without the tests' hooks.\nexport const testHooks = false;\n")
