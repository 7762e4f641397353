// The program's own report of the fatal run-time errors it expects: "Disk full" for 101 and
// "Record size too large to process" for 201, on standard output; every other code keeps the
// default report.
#pragma once

// The termination handler.
void ReportRunError();
// Start-up of the record reader: puts ReportRunError at the head of the termination chain.
void ObjRecordInit();
