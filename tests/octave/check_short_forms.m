function check_short_forms (octdir, blocks)
  % check_short_forms (OCTDIR, BLOCKS): the short form NAME_run of every
  % block (from OCTDIR) on seeded inputs of the shapes its description
  % gives at its first parameter set, over 3 steps: each step of a 3-D call
  % has the bits of the call on that step alone, and an input given as one
  % matrix has the bits of it repeated for every step. BLOCKS holds a row
  % {name, shapes, parameters} per block: the inputs' "rows cols" parted by
  % ";", the first parameter set's literals parted by "|" (its size request
  % gives the number of outputs). Prints every failed check and ends with
  % an error when there was one.
  addpath (octdir);
  randn ("state", 7);
  steps = 3;
  fails = {};
  for b = 1:rows (blocks)
    [name, shapes, literals] = blocks{b, :};
    short = [name "_run"];
    params = cellfun (@eval, strsplit (literals, "|"), "uniformoutput", false);
    [~, ~, out_widths] = feval (name, [], [], [], 0, params{:});
    nout = numel (out_widths);
    dims = cellfun (@str2num, strsplit (shapes, ";"), "uniformoutput", false);
    inputs = cellfun (@(d) randn ([d steps]), dims, "uniformoutput", false);
    whole = cell (1, nout);
    [whole{:}] = feval (short, inputs{:});
    for t = 1:steps
      one = cell (1, nout);
      page = cellfun (@(x) x(:, :, t), inputs, "uniformoutput", false);
      [one{:}] = feval (short, page{:});
      for p = 1:nout
        if (! same_bits (one{p}, whole{p}(:, :, t)))
          fails{end+1} = sprintf ("%s: output %d of step %d alone differs from the 3-D call's",
                                  short, p, t);
        endif
      endfor
    endfor
    for i = 1:numel (inputs) * (numel (inputs) > 1)
      alone = inputs;
      alone{i} = inputs{i}(:, :, 1);
      repeated = inputs;
      repeated{i} = repmat (alone{i}, 1, 1, steps);
      [a, c] = deal (cell (1, nout));
      [a{:}] = feval (short, alone{:});
      [c{:}] = feval (short, repeated{:});
      if (! all (cellfun (@same_bits, a, c)))
        fails{end+1} = sprintf ("%s: input %d as one matrix differs from it repeated", short, i);
      endif
    endfor
  endfor
  if (! isempty (fails))
    printf ("FAIL %s\n", fails{:});
    error ("check_short_forms:failed", "%d check(s) failed", numel (fails));
  endif
  printf ("short forms: every check passed\n");
endfunction

function same = same_bits (a, b)
  same = isequal (size (a), size (b)) && isequal (typecast (a(:), "uint64"), typecast (b(:), "uint64"));
endfunction
