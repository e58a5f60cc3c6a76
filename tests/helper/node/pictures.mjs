// Decoding what the helper sends as pictures, enough to know the bytes are
// the picture they claim to be: a PNG file decoded whole (chunks, checksums,
// the inflated rows and their filters), a JPEG file's markers read to its
// frame size and its end.

// A namespace import: a named import of crc32 stops the module from loading
// on a Node.js without it.
import * as zlib from 'node:zlib';

const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// crc32 came to node:zlib in Node.js 20.15 and 22.2; the table otherwise.
function checksum(bytes) {
  if (typeof zlib.crc32 === 'function') return zlib.crc32(bytes);
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

export function decodePng(bytes) {
  if (!bytes.subarray(0, 8).equals(signature)) throw new Error('not a PNG file');
  let offset = 8;
  let header = null;
  const data = [];
  for (;;) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    const stored = bytes.readUInt32BE(offset + 8 + length);
    if (checksum(bytes.subarray(offset + 4, offset + 8 + length)) !== stored) {
      throw new Error(`the ${type} chunk's checksum is wrong`);
    }
    if (type === 'IHDR') {
      header = {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        depth: body[8],
        colour: body[9],
      };
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    offset += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[header.colour];
  const stride = (header.width * channels * header.depth) / 8;
  const rows = zlib.inflateSync(Buffer.concat(data));
  if (rows.length !== header.height * (stride + 1)) throw new Error('the rows do not fill the picture');
  for (let row = 0; row < header.height; row++) {
    if (rows[row * (stride + 1)] > 4) throw new Error(`row ${row} has no PNG filter`);
  }
  return header;
}

export function jpegSize(bytes) {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) throw new Error('not a JPEG file');
  if (bytes[bytes.length - 2] !== 0xff || bytes[bytes.length - 1] !== 0xd9) {
    throw new Error('the JPEG file does not end');
  }
  let offset = 2;
  while (offset < bytes.length) {
    if (bytes[offset] !== 0xff) throw new Error('a JPEG marker is missing');
    const marker = bytes[offset + 1];
    const length = bytes.readUInt16BE(offset + 2);
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { height: bytes.readUInt16BE(offset + 5), width: bytes.readUInt16BE(offset + 7) };
    }
    offset += 2 + length;
  }
  throw new Error('the JPEG file has no frame');
}
