/*
 * Drives a whole run: the single argument becomes a file name, records pass one at a time through
 * one shared buffer to the handler for their type, and the handlers fill the symbol tree. The tree
 * is set up before the first record is read. The listing waits until the last record has been
 * handled, so a file that turns out malformed midway yields a message and no partial listing.
 */
#include "driver/main_flow.h"

#include <cstring>

#include "driver/handle_output.h"
#include "driver/harness.h"
#include "driver/listing.h"
#include "driver/symbols.h"
#include "objrecord/objrecord.h"
#include "objrecord/run_error_report.h"
#include "runtime/fileio.h"
#include "runtime/system.h"
#include "runtime/textio.h"
#include "strutil/strutil.h"
#include "version.h"

namespace {

// The normalised file name, also printed in the listing's header.
ShortString ObjFileName;
// The one record buffer.
ObjRecord RecordBuffer;
// The object file.
File ObjFile;

const char* const kUsageLines[16] = {
    "NAMLST - Object Symbol Lister, Version " NAMLST_VERSION ".",
    "Lists the names that an OMF object file carries, sorted.",
    "",
    "This program is free software under the MIT licence; you may copy,",
    "change and pass it on. It comes with no warranty.",
    "",
    "It lists the translator name (THEADR), the segment, group and class",
    "names (LNAMES), the external names (EXTDEF) and the public names",
    "(PUBDEF) of every module in the file.",
    NAMLST_DOCUMENTATION,
    "",
    "",
    "Usage:  NAMLST file[.OBJ]",
    "",
    "",
    "Please refer to the program documentation for further information.",
};

// With a count of 0, lines is never read, so a lone message can pass null for it.
[[noreturn]] void WriteErrorLines(const char* const* lines, int count, const ShortString* text) {
  Text t;
  OpenHandleText(t, 2);
  for (int i = 0; i < count; ++i) {
    TextWrite(t, lines[i]);
    TextWriteLn(t);
    CheckIoStatus();
  }
  if (text != nullptr) {
    TextWrite(t, *text);
    TextWriteLn(t);
    CheckIoStatus();
  }
  TextClose(t);
  CheckIoStatus();
  EndRun(1);
}

}  // namespace

void ShowUsage() {
  WriteErrorLines(kUsageLines, 16, nullptr);
}

void FatalMessage(const ShortString& text) {
  WriteErrorLines(nullptr, 0, &text);
}

void DriverReset() {
  FileClose(ObjFile);
  ObjFileName = ShortString{};
  // Field readers can reach past a short record's body, so bytes kept from a previous run would
  // change what the next one lists.
  std::memset(&RecordBuffer, 0, sizeof RecordBuffer);
  SymbolTree = nullptr;
}

void NamlstMain(int argc, char** argv) {
  RunInit(argc, argv);
  ObjRecordInit();
  HandleOutputInit();

  // ShowUsage does not return, so argument 1 exists from here on.
  if (ArgumentCount() != 1) ShowUsage();
  ObjFileName = UpperCase(Argument(1));
  ObjFileName = DefaultExtension(ObjFileName, Str("OBJ"));

  OpenForInput(ObjFile, ObjFileName, 1);  // the name made from argument 1
  // Taking the status here turns a failed open into this message with exit status 1.
  if (TakeIoStatus() != 0) FatalMessage(Concat(Concat("NAMLST:  Can't find '", ObjFileName), "'"));

  SetUpSymbolTree();
  for (;;) {
    // Testing for the end between records makes a clean end leave the loop; a false from
    // ReadObjRecord then means a record cut short or too long for the buffer.
    bool eof = FileEof(ObjFile);
    CheckIoStatus();
    if (eof) break;
    if (!ReadObjRecord(ObjFile, RecordBuffer)) {
      FatalMessage(Concat(Concat("NAMLST: '", ObjFileName), "' is not an object file"));
    }
    switch (RecordBuffer.Type) {
      case 0x80:
        HandleTheadr(RecordBuffer);
        break;
      case 0x8C:
        HandleExtdef(RecordBuffer);
        break;
      case 0x90:
        HandlePubdef(RecordBuffer);
        break;
      case 0x96:
        HandleLnames(RecordBuffer);
        break;
      default:
        break;  // every other record is passed over
    }
  }
  WriteListing(ObjFileName);
  FileClose(ObjFile);
  CheckIoStatus();
  EndRun(0);
}
