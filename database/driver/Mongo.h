#pragma once

// The driver layer: thin RAII classes over libmongoc and libbson. Include
// this header (not libmongoc's) wherever the catalogue is used.

#include "BsonBuilder.h"
#include "BsonTypes.h"
#include "BsonValue.h"
#include "BsonView.h"
#include "BsonWriter.h"
#include "MongoBulkWrite.h"
#include "MongoClient.h"
#include "MongoCollection.h"
#include "MongoCursor.h"
#include "MongoDatabase.h"
#include "MongoException.h"
#include "MongoInstance.h"
#include "MongoOptions.h"
#include "MongoPool.h"
#include "MongoResults.h"
#include "MongoUri.h"
