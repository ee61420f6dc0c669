// The module's files in memory grow by doubling. Emscripten's own rule adds
// an eighth past 1 MiB, so that a picture's file, written a row at a time,
// was copied over and over as it grew (some 0.13 s of a 24-megapixel
// picture's save); doubling copies each byte about twice at most.
MEMFS.expandFileStorage = function (node, newCapacity) {
  newCapacity >>>= 0;
  const prevCapacity = node.contents ? node.contents.length : 0;
  if (prevCapacity >= newCapacity) return;
  newCapacity = Math.max(newCapacity, prevCapacity * 2, 256) >>> 0;
  const oldContents = node.contents;
  node.contents = new Uint8Array(newCapacity);
  if (node.usedBytes > 0) node.contents.set(oldContents.subarray(0, node.usedBytes), 0);
};
