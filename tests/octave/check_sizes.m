function fails = check_sizes (name, rows, fails)
  % Sizes table rows: {params, input widths, output widths, [RWork IWork]}.
  % The classic sizes vector follows from the widths: no states, total
  % output and input widths, direct feedthrough, no sample times.
  for r = 1:size (rows, 1)
    [params, in_w, out_w, work] = rows{r, :};
    what = sprintf ("%s(%s)", name, strjoin (cellfun (@show, params, "UniformOutput", false), ", "));
    [out, err] = size_request (name, params);
    if (! isempty (err))
      fails{end+1} = sprintf ("%s: refused with '%s'", what, err);
      continue;
    endif
    want = {[0 0 sum(out_w) sum(in_w) 0 1 0], in_w, out_w, [work 0 0 0]};
    labels = {"sizes", "input widths", "output widths", "work lengths"};
    for k = 1:4
      got = out{k};
      if (! (isa (got, "double") && isreal (got) && isequal (size (got), size (want{k}))
             && isequal (got, want{k})))
        fails{end+1} = sprintf ("%s: %s %s, expected %s", what, labels{k},
                                show (got), show (want{k}));
      endif
    endfor
  endfor
endfunction
