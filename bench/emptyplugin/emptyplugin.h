#pragma once

#include <QObject>

// A Qt plug-in of the division block's shape with nothing in it: the floor
// for reading metadata and for loading plus first instance.
class EmptyPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "FBD Interface/1.0")

public:
    Q_INVOKABLE EmptyPlugin() = default;
};
