#pragma once

// A camera's buffer of pictures that could not be saved: each row holds the registration that triggered
// the picture and the picture as lower-case hex text. The camera asks for one picture at a time, saves
// it and then deletes its row, so a row may be handed back more than once until it is deleted.

#include "databasebuffer.h"

#include <QByteArray>

class LEDGERLIB_EXPORT DatabaseBufferCamera : public DatabaseBuffer
{
    Q_OBJECT

public:
    explicit DatabaseBufferCamera(const QString& name);
    ~DatabaseBufferCamera() override;

    using DatabaseBuffer::onNewReg;
    using DatabaseBuffer::sigBufferResponse;

signals:
    // The oldest picture with its registration, whose row id is that of the row.
    void sigBufferResponse(Registration reg, QByteArray image);

public slots:
    void onNewReg(Registration reg, QByteArray image);

protected:
    QString sqlCreate() const override;
    bool upgradeSchema() override { return true; }
    QString sqlInsert() const override;
    void makeResponse(bool limit1) override;
    void emitResponse() override;

private:
    Registration m_heldReg;
    QByteArray m_heldImage;
};
