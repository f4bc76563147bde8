// A path crosses into Qt and back as the file system's bytes: the bytes
// the system hands over (a file name, a folder, a program to start) are
// read in the file system's encoding, never as Latin-1, so that a name
// with "é" names the same file on both sides.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

// The path `bytes` as Qt names it.
inline QString PathText(const std::string &bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }
inline QString PathText(const char *bytes) { return QFile::decodeName(QByteArray(bytes)); }
// The bytes of the path Qt names `path`.
inline std::string PathBytes(const QString &path) { return QFile::encodeName(path).toStdString(); }
