/*
 * Hands the command line to NamlstMain, which never returns here.
 */
#include "driver/main_flow.h"

int main(int argc, char** argv) {
  NamlstMain(argc, argv);
}
