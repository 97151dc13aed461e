// Whether the adapter hands back what the master sends (--echo): found out from the line,
// always, or never. In the order --echo's words are given.
#pragma once

enum class EchoMode { Auto, On, Off };
