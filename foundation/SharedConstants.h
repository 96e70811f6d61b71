#pragma once

// The shared vocabulary of every subsystem, in one include.
#include "ApiConstants.h"
#include "AudioConstants.h"
#include "CollectionConstants.h"
#include "DatabaseFieldNames.h"
#include "DatabaseJobConstants.h"
#include "ExportConstants.h"
#include "SearchConstants.h"
#include "UIConstants.h"
