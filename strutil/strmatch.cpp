// Further string helpers: exact comparisons, lower-casing, a phonetic code and a letter-set score.
#include "strutil/strutil.h"
