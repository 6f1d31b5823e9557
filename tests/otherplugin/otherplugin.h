#pragma once

#include <QObject>

// A Qt plug-in of some other interface, as a host's plug-ins folder may hold
// beside block plug-ins.
class OtherPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.example.Other/1.0")
};
