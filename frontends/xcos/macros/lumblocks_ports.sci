function [model, refusal] = lumblocks_ports(model, spec, params)
    // Sizes the ports of the lumblocks block that spec describes (made by
    // the build from the block's description: see its interface function)
    // as the matrices its module declares for the dialog parameters in the
    // list params (its size request, through lumblocks_sizes). A dimension given as -1 is inherited: the module is
    // asked with 1 in its place, every port size that depends on it is
    // left to Xcos's size propagation as a negative size (one per symbol,
    // and one per other size formula), and the model's integer parameters
    // tell the bridge where to take it from when the simulation starts
    // (lumblocks_inherited). refusal is "" on success, otherwise a message
    // naming the block, and the field when the refusal concerns one; model
    // is then left unchanged. The parameters go to the module as
    // lumblocks_value gives them, and are kept so in the model.
    refusal = "";
    for i = 1:length(params)
        params(i) = lumblocks_value(params(i));
    end
    [asked, inherited, ipar] = lumblocks_inherited(spec, params);
    // The module's size request, through the bridge.
    [refusal, in_widths, out_widths, in_dims, out_dims] = lumblocks_sizes(spec.module, asked(:));
    if refusal <> "" then
        refusal = lumblocks_refusal(spec, refusal);
        return
    end
    // Whole numbers only: a module may read a dimension as its whole part
    // and size its ports from the value as written.
    for f = unique(spec.symbols(:, 1))'
        v = params(f);
        if or(v <> round(v)) then
            refusal = msprintf("%s (%s): Dimensions must be whole numbers, or -1 to take one from the input (%s is not)", ..
                spec.block, spec.fields(f), string(v(find(v <> round(v), 1))));
            return
        end
    end
    [refusal, in_dims] = lumblocks_matrices("input", in_widths, in_dims, spec.module);
    if refusal == "" then
        [refusal, out_dims] = lumblocks_matrices("output", out_widths, out_dims, spec.module);
    end
    if refusal <> "" then
        refusal = lumblocks_refusal(spec, refusal);
        return
    end
    // Each size that depends on an inherited symbol: its negative number.
    size_value = zeros(size(spec.depends, 1), 1);
    negative = 0;
    for s = 1:size(spec.depends, 1)
        if or(spec.depends(s, :) & inherited) then
            negative = negative - 1;
            size_value(s) = negative;
        end
    end
    in_dims = lumblocks_symbolic(in_dims, spec.in, size_value);
    out_dims = lumblocks_symbolic(out_dims, spec.out, size_value);
    model.in = in_dims(:, 1);
    model.in2 = in_dims(:, 2);
    model.intyp = ones(size(in_dims, 1), 1);
    model.out = out_dims(:, 1);
    model.out2 = out_dims(:, 2);
    model.outtyp = ones(size(out_dims, 1), 1);
    model.ipar = ipar;
    model.opar = lstcat(list(int8(ascii(spec.module))), params);
endfunction

function [asked, inherited, ipar] = lumblocks_inherited(spec, params)
    // The parameters as the module is asked for the dialog (each inherited
    // dimension as 1), which dimension symbols are inherited, and the
    // model's integer parameters for the bridge: their count, then for each
    // [parameter element input rows-or-columns]. Only an element that is
    // exactly -1 of a dimension vector that may be taken from the inputs
    // is inherited; any other value goes to the module as it is.
    asked = params;
    inherited = zeros(1, size(spec.symbols, 1)) == 1;
    where = [];
    for s = 1:size(spec.symbols, 1)
        [f, e, port] = (spec.symbols(s, 1), spec.symbols(s, 2), spec.symbols(s, 3));
        v = params(f);
        if port > 0 & type(v) == 1 & size(v, "*") == size(find(spec.symbols(:, 1) == f), "*") then
            if v(e) == -1 then
                inherited(s) = %t;
                where = [where; spec.symbols(s, :)];
                v = asked(f);
                v(e) = 1;
                asked(f) = v;
            end
        end
    end
    ipar = size(where, 1);
    if where <> [] then
        ipar = [ipar; matrix(where', -1, 1)];
    end
endfunction

function dims = lumblocks_symbolic(dims, sizes, size_value)
    // The ports' [rows cols] as the module declared them, with every
    // dimension whose size depends on an inherited symbol replaced by that
    // size's negative number.
    for p = 1:size(sizes, 1)
        for d = 1:2
            if sizes(p, d) > 0 then
                if size_value(sizes(p, d)) < 0 then
                    dims(p, d) = size_value(sizes(p, d));
                end
            end
        end
    end
endfunction

function refusal = lumblocks_refusal(spec, refusal)
    // A refusal of the module as the dialog shows it: with the block's name,
    // and the field's when the message is one the module gives for a field.
    found = find(spec.messages == refusal);
    if found <> [] then
        refusal = msprintf("%s (%s): %s", spec.block, spec.fields(spec.message_fields(found(1))), refusal);
    else
        refusal = msprintf("%s: %s", spec.block, refusal);
    end
endfunction
