// Runs the independent SWF parser over every .swf file below the given
// folders and fails on any file it cannot read, any exception, and any tag
// it could not decode (a truncated tag or a known tag with an invalid body).
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { inflateSync } from "node:zlib";
import { parseSwf } from "swf-parser";
import { TagType } from "swf-types";

function* walk(dir) {
  let entries;
  try {
    entries = readdirSync(dir, { withFileTypes: true });
  } catch {
    return;
  }
  for (const e of entries) {
    const p = join(dir, e.name);
    if (e.isDirectory()) yield* walk(p);
    else if (e.isFile() && e.name.toLowerCase().endsWith(".swf")) yield p;
  }
}

function badTags(tags, where) {
  const problems = [];
  tags.forEach((tag, i) => {
    if (tag.type === TagType.Raw) problems.push(`${where} tag ${i}: truncated tag`);
    else if (tag.type === TagType.RawBody) problems.push(`${where} tag ${i}: code ${tag.code} not decodable`);
    else if (tag.type === TagType.DefineSprite && Array.isArray(tag.tags))
      problems.push(...badTags(tag.tags, `${where} sprite ${tag.id}`));
  });
  return problems;
}

// The signature, and a FileLength equal to the length of the whole movie
// once its body is inflated.
function checkHeader(bytes) {
  if (bytes.length < 8) throw new Error("shorter than an SWF header");
  const sig = bytes.toString("latin1", 0, 3);
  const declared = bytes.readUInt32LE(4);
  let actual;
  if (sig === "FWS") actual = bytes.length;
  else if (sig === "CWS") actual = 8 + inflateSync(bytes.subarray(8)).length;
  else throw new Error(`bad signature ${JSON.stringify(sig)}`);
  if (actual !== declared) throw new Error(`FileLength ${declared} but the movie has ${actual} bytes`);
}

const dirs = process.argv.slice(2);
if (dirs.length === 0) {
  console.error("usage: node check.mjs <folder>...");
  process.exit(2);
}
let files = 0;
let failed = 0;
for (const dir of dirs) {
  for (const file of walk(dir)) {
    files++;
    try {
      const bytes = readFileSync(file);
      if (statSync(file).size === 0) throw new Error("empty file");
      checkHeader(bytes);
      const movie = parseSwf(new Uint8Array(bytes));
      const problems = badTags(movie.tags, "");
      if (problems.length > 0) {
        failed++;
        console.error(`FAIL ${file}:\n  ${problems.slice(0, 10).join("\n  ")}`);
      }
    } catch (err) {
      failed++;
      console.error(`FAIL ${file}: ${err && err.message ? err.message : err}`);
    }
  }
}
console.log(`swf-parser: ${files - failed} of ${files} movies accepted`);
process.exit(failed === 0 ? 0 : 1);
