/* Resource list grammar: one or more lines, each a directory line or a
   file line. A line's effect happens as soon as it is read; a failed file
   line ends the list. */
%{
#include <cstring>

#include "Debug.h"
#include "FrameResource.h"
#include "ResList.h"

int res_lex(void);
static void res_error(const char *message);

/* The state stack never grows beyond its first 150 entries. */
#define YYINITDEPTH 150
#define YYMAXDEPTH 150
%}

%define api.prefix {res_}
%define api.value.type {char *}

%token IDENTIFIER 257 QUOTED_TEXT 258 DIRECTORY 259 FILE_TOKEN 260

%%

list:
      line
    | list line
    ;

line:
      DIRECTORY QUOTED_TEXT              { resDirectoryLine($2); }
    | FILE_TOKEN IDENTIFIER QUOTED_TEXT  { if (!resLoadFile($2, $3)) YYABORT; }
    ;

%%

void resParseReport(const char *message, int token)
{
    DBERROR("RES file parse error:\n%s at line %d\nToken: %d, Text: '%s'\n", message,
            resScanLine(), token, resScanTokenText());
}

/* The parser's own messages in this system's words. After a token
   overflow the scanner has reported already and gave end of input, so the
   syntax error that may follow is not reported again. */
static void res_error(const char *message)
{
    if (resScanOverflowed()) return;
    if (strcmp(message, "memory exhausted") == 0)
        message = "Parser stack overflow";
    else
        message = "Syntax error";
    resParseReport(message, res_char);
}
