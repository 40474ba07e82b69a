#pragma once

#include "ledgerlib_global.h"

#include <QObject>

// Exported for the programs built on the library; the service itself makes none.
class LEDGERLIB_EXPORT DatabaseList : public QObject
{
    Q_OBJECT

public:
    explicit DatabaseList(QObject* parent = nullptr);
};
