// zymconvert's main module: a model file written as glTF 2.0, with its
// texture page as a PNG image beside it.
#ifndef ZYMCONVERT_H
#define ZYMCONVERT_H

// Runs zymconvert on a command line (program name, then MODEL, OUT and
// options). Returns 0 when the document (and the page image, when the page
// was found) was written; 1 when the model cannot be loaded or converted,
// OUT does not end in .gltf or .glb, or a file cannot be written (no
// document is then left, nor a partial one); 2 for a usage error. Reasons go
// to standard error.
int ZymconvertMain(int argc, char **argv);

#endif
