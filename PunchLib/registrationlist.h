#pragma once

#include "punchlib_global.h"
#include "registration.h"

#include <QList>
#include <QMetaType>
#include <QStringList>

// The batch in which registrations travel: the registrations kept from one device block, how many input lines
// the block had, whether it is a buffer download, and the index of the terminal it came from.
class PUNCHLIB_EXPORT RegistrationList
{
public:
    // The stream form counts the registrations in one byte: a longer list is never streamed, its owner splits it.
    static constexpr int MaxStreamCount = 255;

    RegistrationList() = default;
    RegistrationList(const QString& line, bool block, int termIdx);
    RegistrationList(const QStringList& lines, bool block, int termIdx);

    void parse(const QStringList& lines, bool block);
    void append(Registration reg) { m_list.append(reg); }

    const Registration& at(int i) const { return m_list.at(i); }
    int count() const { return m_list.count(); }
    const QList<Registration>& list() const { return m_list; }

    quint8 total() const { return m_total; }
    void setTotal(quint8 total) { m_total = total; }
    bool block() const { return m_block; }
    void setBlock(bool block) { m_block = block; }
    int termIdx() const { return m_termIdx; }
    void setTermIdx(int termIdx) { m_termIdx = termIdx; }

private:
    friend PUNCHLIB_EXPORT QDataStream& operator>>(QDataStream& stream, RegistrationList& regs);

    QList<Registration> m_list;
    quint8 m_total = 0;
    bool m_block = false;
    qint32 m_termIdx = -1;
};

// Writes nothing and sets the stream's status to WriteFailed when the list holds more than MaxStreamCount.
PUNCHLIB_EXPORT QDataStream& operator<<(QDataStream& stream, const RegistrationList& regs);
PUNCHLIB_EXPORT QDataStream& operator>>(QDataStream& stream, RegistrationList& regs);
PUNCHLIB_EXPORT QTextStream& operator<<(QTextStream& stream, const RegistrationList& regs);
PUNCHLIB_EXPORT QDebug operator<<(QDebug debug, const RegistrationList& regs);

Q_DECLARE_METATYPE(RegistrationList)
