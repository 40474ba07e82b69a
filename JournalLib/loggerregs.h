#pragma once

// The registration log: one line per registration that a terminal delivers, "<time> <message>", in
// regs/<program>.txt beside the program, rotated like the main log by [Regs] Count and Size. Terminals
// send at level 1, so every registration is written whatever [Log] Level says. Its END line, written by
// the main log's line writer, has the main log's full form.

#include "logger.h"

class JOURNALLIB_EXPORT LoggerRegs : public Logger
{
    Q_OBJECT

public:
    explicit LoggerRegs(const QString& path = QString());
    ~LoggerRegs() override;

    using Logger::write;

protected:
    QString extension() const override;
    QString subdir() const override;
    void loadSettings() override;
    void write(const QString& level, const QString& msg, quintptr threadId, void* ptr) override;
};

JOURNALLIB_EXPORT void LogRegsOpen(const char* path);
JOURNALLIB_EXPORT LoggerRegs* LogRegsInstance();
JOURNALLIB_EXPORT void LogRegsClose();

namespace Journal {

// Connects the object's sigLogRegWrite(int level, QString text, quintptr threadId) to the registration log, as
// connectToLog connects sigLogWrite to the main log: directly, to an inbox that outlives each log. False (and
// no connection) while no registration log is open, and when the object is connected already.
JOURNALLIB_EXPORT bool connectToRegsLog(const QObject* object);

} // namespace Journal
