function fails = check_svd_dims (name, rest, fails)
  % The dimension-vector checks, the same for both SVD blocks; REST are the
  % parameters after the dimension vector.
  finite = "Parameters must be real finite vectors";
  count = "The parameter must be a 2 elements vector";
  below = "Dimensions must be greater than zero";
  large = "Dimensions are too large";
  dims = {
    [],                     finite
    "ab",                   finite
    true(1, 2),             finite
    {3, 2},                 finite
    struct("m", 3, "n", 2), finite
    sparse([3 2]),          finite
    [3+2i 2],               finite
    complex([3 2], [0 0]),  finite
    [Inf 2],                finite
    [NaN 2],                finite
    [2 -Inf],               finite
    [Inf 2 3],              finite
    [2 NaN 4],              finite
    [2 3 4],                count
    5,                      count
    [0.5 3],                below
    [0 2],                  below
    [-1 2],                 below
    [3 0.999],              below
    uint8([0 2]),           below
    [65536 65536],          large
    [46341 46341],          large
    [1e300 2],              large
  };
  msgs = [cellfun(@(d) [{d} rest], dims(:, 1), "UniformOutput", false), dims(:, 2)];
  fails = check_messages (name, msgs, fails);
  fails = check_count (name, 1 + numel (rest), {{}, [{[3 2]} rest {1}]}, fails);
  if (! isempty (rest))
    fails = check_count (name, 1 + numel (rest), {{[3 2]}}, fails);
  endif
  fails = check_classes (name, [3 2], rest, fails);
  fails = check_classes (name, [2 3], rest, fails);
endfunction
