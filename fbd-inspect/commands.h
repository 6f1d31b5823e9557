// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "options.h"
#include <libraries/blocklibraries.h>
#include <libraries/pluginfolder.h>

#include <QStringList>

#include <vector>

// fbd-inspect's commands, each taking the parsed command line. Block
// library code runs only in children (Isolation).
using BlockType = BlockLibraries::Probed;

// Every block type in the plug-ins folder, each library asked in a child of
// its own; what is no usable block library is reported as skipped.
bool collectTypes(const Options &options, const QStringList &translations, std::vector<PluginFolder::Entry> &files,
                  std::vector<BlockType> &types, QString &error);

int listBlocks(const std::vector<BlockType> &types, const QString &pluginsDir);
int showBlock(const Options &options, const QStringList &translations, const std::vector<BlockType> &types);
int showDiagram(const Options &options, const QStringList &translations, const std::vector<BlockType> &types);
// Whether check reports the library as a broken rule of its own (it is a
// block library by its metadata and cannot be used), so that it is not
// also said as skipped.
bool checkReportsUnusable(const PluginFolder::Entry &file);
int checkBlocks(const Options &options, const QStringList &translations,
                const std::vector<PluginFolder::Entry> &files, const std::vector<BlockType> &types);
