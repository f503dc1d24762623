# make fuzz: the fuzz targets under libFuzzer, FUZZ_SECONDS each (default 300). Included by the
# Makefile.
FUZZ_SECONDS ?= 300

.PHONY: fuzz
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz
