# Read by CTest after the suites' discovered tests. The tests that spend most of their time waiting
# on a clock (a host that never answers, an import's own time limit) start first, so that their
# minute overlaps the other tests instead of ending the run alone on an idle machine.
foreach(test IN ITEMS TestEndpoints.TheRunnerOutwaitsTheImportsOwnLimit Updates.ACheckOfAHostThatNeverAnswersGivesUp)
  set_tests_properties(${test} PROPERTIES COST 1000)
endforeach()
