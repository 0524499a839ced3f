// Precompiled once for every test source: what the program's sources get, the test frameworks and
// the printers that let GoogleTest show Qt values.
#pragma once

#include "Program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "../../tests/support/QtPrinters.h"
