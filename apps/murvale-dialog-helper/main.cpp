// Shows one file or folder dialog for the main program and prints the choice: one request on
// standard input, one reply line on standard output, exit code 0 whatever happened.

#include "dialog_flow.h"

int main() { return murvale::helper::dialog_helper_main(); }
