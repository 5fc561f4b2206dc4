// zymview's main module: the command line, the picture of one model (its
// levels side by side, or one of them) and the contact sheet of a pattern.
#ifndef ZYMVIEW_H
#define ZYMVIEW_H

// Runs zymview on a command line (program name, then MODEL and options).
// Returns 0 when the picture was written; 1 when a model, a level or a
// texture page given with --texture cannot be had, when the picture cannot
// be written, or when a contact sheet shows a failed load (the sheet is
// still written); 2 for a usage error. Reasons go to standard error; no
// picture, not even a partial one, is left after a failure of a single
// model.
int ZymviewMain(int argc, char **argv);

#endif
