// Whether this build of the page has the tests' hooks: the worker's messages
// that place a file or list its files or decode a picture, window's handle on
// the worker, and each result's timing and files in its element's data. The
// build's own page has them (its tests drive it); the release ZIP's copy of
// this file says false (web/CMakeLists.txt writes it).
export const testHooks = true;
