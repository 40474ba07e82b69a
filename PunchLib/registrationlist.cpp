#include "registrationlist.h"

#include <QDataStream>
#include <QDebug>
#include <QTextStream>

RegistrationList::RegistrationList(const QString& line, bool block, int termIdx)
    : RegistrationList(QStringList {line}, block, termIdx)
{
}

RegistrationList::RegistrationList(const QStringList& lines, bool block, int termIdx)
{
    parse(lines, block);
    m_termIdx = termIdx;
}

// A batch is counted in one byte; a longer input saturates the count instead of wrapping to a small number.
void RegistrationList::parse(const QStringList& lines, bool block)
{
    m_list.clear();
    m_total = quint8(qMin(lines.size(), int(MaxStreamCount)));
    m_block = block;
    for (const QString& line : lines) {
        const Registration reg(line, -1);
        if (reg.ok())
            m_list.append(reg);
    }
}

QDataStream& operator<<(QDataStream& stream, const RegistrationList& regs)
{
    // A wrapped count would make the reader take the following registrations for the block flag and the
    // terminal index; refusing leaves the caller a failed stream it must check.
    if (regs.count() > RegistrationList::MaxStreamCount) {
        stream.setStatus(QDataStream::WriteFailed);
        return stream;
    }
    stream << quint8(regs.count());
    for (const Registration& reg : regs.list())
        stream << reg;
    return stream << regs.block() << qint32(regs.termIdx());
}

QDataStream& operator>>(QDataStream& stream, RegistrationList& regs)
{
    regs.m_list.clear();
    stream >> regs.m_total;
    for (int i = 0; i < regs.m_total && stream.status() == QDataStream::Ok; ++i) {
        Registration reg;
        stream >> reg;
        regs.m_list.append(reg);
    }
    return stream >> regs.m_block >> regs.m_termIdx;
}

QTextStream& operator<<(QTextStream& stream, const RegistrationList& regs)
{
    for (const Registration& reg : regs.list())
        stream << reg << ' ';
    return stream;
}

QDebug operator<<(QDebug debug, const RegistrationList& regs)
{
    const QDebugStateSaver saver(debug);
    for (int i = 0; i < regs.count(); ++i)
        debug << "Registration" << i + 1 << "\n" << regs.at(i);
    debug << "Total:" << uint(regs.total()) << "Good:" << regs.count() << "Bad:" << int(regs.total()) - regs.count();
    return debug;
}
