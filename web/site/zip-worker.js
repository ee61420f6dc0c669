// The page's ZIP of all pairs, made off the page's thread: each file read
// from its Blob here (the CRC of a 24 MB image file takes some 0.1 s).
import { zip } from './zip.js';

onmessage = async (event) => {
  const { id, entries } = event.data;
  let archive = null;
  try {
    const files = [];
    for (const { name, blob } of entries) files.push({ name, bytes: new Uint8Array(await blob.arrayBuffer()) });
    archive = zip(files);
  } catch (e) {
    archive = null; // none: the page says so, and the next click tries again
  }
  postMessage({ id, archive });
};
