// SPDX-License-Identifier: MIT
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace talvane {

// The device nodes behind a port name as the device library reads it: "comN" is its line in `mapped` (the
// settings' port map), else $VARNOX_COMN, else /dev/ttyS<N-1>; any other name is the USB link, whose nodes are
// /dev/vexa62-N.
QStringList portDevicePaths(const QString& port, const QMap<QString, QString>& mapped = {});

// When the user may not open a node of the port, the next step: which group to join and that a new login
// follows ("\n…"); empty when nothing is in the way or the node is not there at all.
QString portAccessHint(const QString& port, const QMap<QString, QString>& mapped = {});

// The same for one node: empty when it is missing or the user may read and write it.
QString nodeAccessHint(const QString& path);

} // namespace talvane
