#include "ConfigurationStore.h"

namespace Configuration {

Store::~Store() = default;

}
