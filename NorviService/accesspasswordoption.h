#pragma once

// The program's options that change [Service] AccessPassword and end: the password is read as one line
// from standard input (without echo on a terminal), so that it never shows in a process list or a shell's
// history, and only its hash is written. Each returns the program's exit code.

class QTextStream;

int setAccessPassword(QTextStream& in);
int clearAccessPassword();
