# The programs of the suite, named once: the converters, which the tests and the fuzz targets
# run alike, and the programs beside them. A program's folder is its name with "_" for "-";
# its manual page is man/<name>.1. A new program is added here.
set(MAILFEED_CONVERTERS orifeed1 mirfeed1 inetfeed)
set(MAILFEED_PROGRAMS ${MAILFEED_CONVERTERS} mailfeed-check mailfeed-deliver mailfeed-run)
