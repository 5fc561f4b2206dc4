// Runs the Khronos glTF validator on one file: node zymconvert_validate.js
// VALIDATOR_DIR FILE. Prints the report's numbers and each error as
// "error CODE POINTER MESSAGE"; the exit status is 0 only when the file
// has no errors. Files the document names are read from beside it.
const fs = require('fs');
const path = require('path');
const validator = require(process.argv[2]);
const file = process.argv[3];
validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
  uri: path.basename(file),
  maxIssues: 0,
  externalResourceFunction: (uri) => new Promise((resolve, reject) => {
    try {
      resolve(new Uint8Array(fs.readFileSync(path.join(path.dirname(file), decodeURIComponent(uri)))));
    } catch (e) {
      reject(e.toString());
    }
  }),
}).then((report) => {
  const issues = report.issues;
  console.log(`errors ${issues.numErrors} warnings ${issues.numWarnings} infos ${issues.numInfos} hints ${issues.numHints}`);
  for (const m of issues.messages) {
    if (m.severity === 0) console.log(`error ${m.code} ${m.pointer || ''} ${m.message}`);
    else if (m.severity === 1) console.log(`warning ${m.code} ${m.pointer || ''} ${m.message}`);
  }
  process.exit(issues.numErrors === 0 ? 0 : 1);
}, (error) => {
  console.log(`validator failed: ${error}`);
  process.exit(2);
});
